/* The additions that a sandboxed state needs of the Lua library, for the program's own code. */
#ifndef LVLM_H
#define LVLM_H

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "vlm_lua_config.h"

/* The string-hash seed of every state made by lua_newstate_seeded. */
#define LUA_VLM_SEED 0x0E5E5E5Eu

typedef void (*lua_StepHook)(lua_State* L, unsigned long long amount);
typedef void (*lua_CompareHook)(unsigned long long amount, const struct TString* other);
/* Called with the steps of a long walk along a table's chain of colliding keys, inside the
   table's look-up or insertion: it must neither raise nor allocate. */
typedef void (*lua_ChainHook)(unsigned long long steps);
/* Called for the events LUA_VLM_RAISE to LUA_VLM_FREE. For a raise or a yield it is called while
   the throw is under way, for a free inside the collector: then it must neither raise nor
   allocate. */
typedef void (*lua_CostHook)(lua_State* L, int event, unsigned levels);

lua_State* lua_newstate_seeded(lua_Alloc allocator, void* user_data);
void lua_disable_weak_tables(lua_State* L);
void lua_allow_hooks(lua_State* L);
void lua_set_step_hook(lua_StepHook hook);
void lua_set_compare_hook(lua_CompareHook hook);
void lua_set_chain_hook(lua_ChainHook hook);
void lua_set_cost_hook(lua_CostHook hook);
/* table.create(n [, hash]): a table with room for n array and hash items, over lua_createtable. */
int lua_table_create(lua_State* L);

#endif
