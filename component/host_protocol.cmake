# The host protocol (host_protocol.h): the entry's signature, the slots of the
# host's arrays and their mapping to LayerInputs.  Header only; it needs the
# layer's header for LayerInputs and nothing of its code.  Included by
# component/CMakeLists.txt and by the builds that take the protocol without the
# module (the FMUs' Windows binaries).
add_library(pcm_host_protocol INTERFACE)
target_include_directories(pcm_host_protocol INTERFACE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../layer)
