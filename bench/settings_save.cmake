# The save of the transfer settings ("Použít") into a computer INI file, as a
# process of its own whose peak memory bench/huge_ini.sh measures.
add_executable(bench_settings_save ${CMAKE_CURRENT_LIST_DIR}/settings_save.cpp)
target_link_libraries(bench_settings_save PRIVATE quill_transfer quill_config Qt6::Widgets)
