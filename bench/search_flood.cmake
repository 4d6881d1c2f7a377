# The search responder's answer time under a junk flood, on a LAN of network
# namespaces with the test stations of tests/process. Run: bench/search_flood.sh
add_executable(bench_search_flood ${CMAKE_CURRENT_LIST_DIR}/search_flood.cpp
               ${PROJECT_SOURCE_DIR}/tests/process/app_runner.cpp)
target_include_directories(bench_search_flood PRIVATE ${PROJECT_SOURCE_DIR}/tests/process)
target_link_libraries(bench_search_flood PRIVATE quill_testsupport Threads::Threads)
target_compile_definitions(bench_search_flood PRIVATE SEARCH_STATION="$<TARGET_FILE:search_station>")
add_dependencies(bench_search_flood search_station)
