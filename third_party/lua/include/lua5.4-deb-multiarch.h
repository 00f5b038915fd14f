/* Debian's build generates this header for luaconf.h's C module paths. No module loader is
   built here, so the paths are never used; the name only has to exist. */
#ifndef LUA5_4_DEB_MULTIARCH_H
#define LUA5_4_DEB_MULTIARCH_H
#define DEB_HOST_MULTIARCH "unused"
#endif
