quill_add_fuzzer(NAME fuzz_str_to_number SOURCES ${CMAKE_CURRENT_LIST_DIR}/str_to_number_fuzz.cpp LIBS quill_config)
