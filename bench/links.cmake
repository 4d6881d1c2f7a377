# Link throughput: 64 KB in 10-byte WriteBuffer calls at 57600 baud 8N2, over
# the D2XX stand-in with line timing and over a pseudo-terminal whose reader
# takes bytes at line speed. Run: build/bench/bench_link_throughput
add_executable(bench_link_throughput ${CMAKE_CURRENT_LIST_DIR}/link_throughput.cpp)
target_link_libraries(bench_link_throughput PRIVATE quill_links quill_testsupport)
target_compile_definitions(bench_link_throughput PRIVATE D2XX_STANDIN_DIR="$<TARGET_FILE_DIR:d2xx_standin>")
add_dependencies(bench_link_throughput d2xx_standin)
