# Transfer pacing: the time from the first header byte to the last payload
# byte of a 32 KB image at 9600 and 57600 baud, over the serial link to the
# adapter simulator (timed by the link, and on the link's real-port path over
# the outq shim's draining output queue) and over the USB link to the D2XX
# stand-in, against the ideal of line time and pacing. Run:
# bench/transfer_pacing.sh
add_executable(bench_transfer_pacing ${CMAKE_CURRENT_LIST_DIR}/transfer_pacing.cpp
               ${PROJECT_SOURCE_DIR}/tests/transfer/adapter_line_runs.cpp)
target_link_libraries(bench_transfer_pacing PRIVATE quill_transfer quill_testsupport adapter_sim_core ${CMAKE_DL_LIBS})
target_compile_definitions(bench_transfer_pacing PRIVATE D2XX_STANDIN_DIR="$<TARGET_FILE_DIR:d2xx_standin>"
                                                         ADAPTER_SIM="$<TARGET_FILE:adapter-sim>"
                                                         OUTQ_SHIM_LIBRARY="$<TARGET_FILE:outq_shim>")
add_dependencies(bench_transfer_pacing d2xx_standin adapter-sim outq_shim)
