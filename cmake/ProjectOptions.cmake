# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)

if(KV_SANITIZE AND KV_TSAN)
  message(FATAL_ERROR "KV_SANITIZE and KV_TSAN cannot be combined")
endif()
if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Debian's hardening, as dpkg-buildflags gives it with bind-now: the stack
# protector, format checks, and relocations made read-only once bound at
# start. The fortified C library functions need an optimised build, and a
# sanitizer would not see through them; KV_FORTIFIED tells whether a
# build has them (a generator expression).
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(KV_SANITIZE OR KV_TSAN)
  set(KV_FORTIFIED 0)
else()
  set(KV_FORTIFIED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_definitions($<${KV_FORTIFIED}:_FORTIFY_SOURCE=2>)
endif()
