quill_add_fuzzer(NAME fuzz_frame_reassembly SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_reassembly_fuzz.cpp LIBS quill_net
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/frames)
quill_add_fuzzer(NAME fuzz_message_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_dispatch_fuzz.cpp LIBS quill_net
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/messages)
quill_add_fuzzer(NAME fuzz_search_datagram SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_datagram_fuzz.cpp LIBS quill_net
                 SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/search)
