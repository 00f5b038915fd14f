# The peer is a plain Lua state of the same library.
target_link_libraries(scripting_hooks_bench PRIVATE vlm_lua)
