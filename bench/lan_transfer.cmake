# The network transfer: the upload of the largest image on loopback, and a
# client's whole run at 57600 baud against the same image sent locally on
# the server. Run: bench/lan_transfer.sh
add_executable(bench_lan_transfer ${CMAKE_CURRENT_LIST_DIR}/lan_transfer.cpp
               ${PROJECT_SOURCE_DIR}/tests/process/app_runner.cpp)
target_include_directories(bench_lan_transfer PRIVATE ${PROJECT_SOURCE_DIR}/tests/process)
target_link_libraries(bench_lan_transfer PRIVATE quill_net quill_app adapter_sim_core quill_testsupport)
target_compile_definitions(bench_lan_transfer PRIVATE QUILLMOTE="$<TARGET_FILE:quillmote>"
                           ADAPTER_SIM="$<TARGET_FILE:adapter-sim>")
add_dependencies(bench_lan_transfer quillmote adapter-sim)
