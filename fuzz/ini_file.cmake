quill_add_fuzzer(NAME fuzz_ini_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_file_fuzz.cpp LIBS quill_platform
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/ini)
