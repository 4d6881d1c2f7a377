# The network session: the CPU share and the threads' wake-ups of an idle
# listening server (the real program) with 21 connected clients, the round
# trip of one 1,020-byte message between the endpoints on loopback, and the
# step delay of honest clients while two stations flood the server with
# refused requests. Run: bench/network_session.sh
add_executable(bench_network_session ${CMAKE_CURRENT_LIST_DIR}/network_session.cpp
               ${PROJECT_SOURCE_DIR}/tests/process/app_runner.cpp)
target_include_directories(bench_network_session PRIVATE ${PROJECT_SOURCE_DIR}/tests/process
                           ${PROJECT_SOURCE_DIR}/tests/net)
target_link_libraries(bench_network_session PRIVATE quill_net quill_testsupport)
target_compile_definitions(bench_network_session PRIVATE QUILLMOTE="$<TARGET_FILE:quillmote>")
add_dependencies(bench_network_session quillmote)
