add_executable(bench_hex_load ${CMAKE_CURRENT_LIST_DIR}/hex_load_bench.cpp)
target_link_libraries(bench_hex_load PRIVATE quill_app benchmark::benchmark)
