quill_add_fuzzer(NAME fuzz_def_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/def_file_fuzz.cpp LIBS quill_asmdefs)
quill_add_fuzzer(NAME fuzz_iod_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/iod_file_fuzz.cpp LIBS quill_asmdefs)
