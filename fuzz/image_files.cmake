quill_add_fuzzer(NAME fuzz_hex_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/hex_loader_fuzz.cpp LIBS quill_app
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/hex)
quill_add_fuzzer(NAME fuzz_bin_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/bin_loader_fuzz.cpp LIBS quill_app
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/bin)
quill_add_fuzzer(NAME fuzz_bpr_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/bpr_loader_fuzz.cpp LIBS quill_app
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/bpr)

# A fuzz run must leave no file behind, in /dev/shm or anywhere else.
add_test(NAME fuzz_hex_loader_leaves_nothing
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/leaves_nothing.sh $<TARGET_FILE:fuzz_hex_loader>
                 ${CMAKE_CURRENT_LIST_DIR}/seeds/hex ${CMAKE_CURRENT_BINARY_DIR}/corpus/fuzz_hex_loader_leaves_nothing)
set_tests_properties(fuzz_hex_loader_leaves_nothing PROPERTIES LABELS fuzz TIMEOUT 120 SKIP_RETURN_CODE 77)
