quill_add_fuzzer(NAME fuzz_hex_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/hex_loader_fuzz.cpp LIBS quill_app
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/hex)
