/* Our additions to the Lua library; compiled with it, against its internal headers. */
#include "lprefix.h"

#include <math.h>
#include <string.h>

#include "lua.h"

#include "lapi.h"
#include "ldebug.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltm.h"

#include "lvlm.h"

/* One set of hooks serves every state in the process, so installing one also affects states
   already running. NULL, the initial value, turns a hook off. */
static lua_StepHook step_hook = NULL;
static lua_CompareHook compare_hook = NULL;
static lua_CostHook cost_hook = NULL;
static lua_ChainHook chain_hook = NULL;

lua_State* lua_newstate_seeded(lua_Alloc allocator, void* user_data) {
  /* The seed itself is fixed by luai_makeseed for every state of this library. */
  return lua_newstate(allocator, user_data);
}

/* Works on one state and its coroutines, which share tmname, so it must be called for each new
   state. Metatables may still hold "__mode", but as an ordinary key. */
void lua_disable_weak_tables(lua_State* L) {
  /* A long string is never interned, so no table key can ever be this object: the collector's
     and the metamethod cache's look-up of "__mode" then finds nothing in any table. */
  TString* name = luaS_createlngstrobj(L, 6);
  memcpy(getstr(name), "__mode", 6);
  /* luaC_fix expects the newest collectable object, so nothing may be allocated between creating
     the string and this call. Once fixed, it is not collected. */
  luaC_fix(L, obj2gco(name));
  G(L)->tmname[TM_MODE] = name;
}

void lua_allow_hooks(lua_State* L) {
  /* Lua clears this flag while a debug hook runs; setting it lets hooks fire again in code called
     from that hook. */
  L->allowhook = 1;
}

void lua_set_step_hook(lua_StepHook hook) {
  step_hook = hook;
}

void lua_set_compare_hook(lua_CompareHook hook) {
  compare_hook = hook;
}

void lua_set_cost_hook(lua_CostHook hook) {
  cost_hook = hook;
}

void lua_set_chain_hook(lua_ChainHook hook) {
  chain_hook = hook;
}

void lua_chain_hook_call(unsigned long long steps) {
  if (chain_hook != NULL)
    chain_hook(steps);
}

void lua_cost_hook_call(lua_State* L, int event, unsigned levels) {
  if (cost_hook != NULL)
    cost_hook(L, event, levels);
}

void lua_step_hook_call(lua_State* L, unsigned long long amount) {
  if (step_hook != NULL)
    step_hook(L, amount);
}

void lua_compare_hook_call(unsigned long long amount, const struct TString* other) {
  if (compare_hook != NULL)
    compare_hook(amount, other);
}

double lua_pow_integer(lua_State* L, double base, double exponent) {
  if (exponent == 2)
    return base * base;
  const double magnitude = fabs(exponent);
  /* The bound keeps the cast below in range, and NaN and infinities fail it too, so they reach the
     error. */
  if (magnitude < 9223372036854775808.0 && exponent == floor(exponent)) {
    unsigned long long e = static_cast<unsigned long long>(magnitude);
    double result = 1;
    /* Squares base once per bit of e, at most 63 rounds. For 3^5, e = 5 takes 3, e = 2 takes
       nothing, and e = 1 takes 81, giving 243. */
    while (e != 0) {
      if (e & 1u)
        result *= base;
      e >>= 1;
      base *= base;
    }
    return exponent < 0 ? 1 / result : result;
  }
  luaG_runerror(L, "exponent must be an integer in the mod sandbox (got %f); use math.sqrt for roots",
                static_cast<LUAI_UACNUMBER>(exponent));
  return 0;
}

/* Returns the length written, or 0 with the buffer untouched for a finite value or too little
   room. A NaN's sign is dropped. */
int lua_number_to_string(char* buffer, size_t size, double value) {
  const char* text = NULL;
  if (isnan(value))
    text = "nan";
  else if (isinf(value))
    text = value > 0 ? "inf" : "-inf";
  else
    return 0;
  const size_t length = strlen(text);
  /* The ending zero needs room as well: "-inf" takes a size of at least 5. */
  if (length >= size)
    return 0;
  memcpy(buffer, text, length + 1);
  return static_cast<int>(length);
}

long long lua_creation_number(lua_State* L, int idx) {
  const void* p = lua_topointer(L, idx);
  switch (lua_type(L, idx)) {
    case LUA_TTABLE:
      return static_cast<const Table*>(p)->creation;
    case LUA_TTHREAD:
      return static_cast<const lua_State*>(p)->creation;
    case LUA_TFUNCTION:
      /* C functions have no LClosure behind them, so they must be ruled out before the cast. */
      return lua_iscfunction(L, idx) ? 0 : static_cast<const LClosure*>(p)->creation;
    default:
      return 0;
  }
}

int lua_table_create(lua_State* L) {
  const lua_Integer array = luaL_checkinteger(L, 1);
  const lua_Integer hash = luaL_optinteger(L, 2, 0);
  /* lua_createtable takes int counts, so both are checked before the casts can narrow them. */
  luaL_argcheck(L, array >= 0 && array <= INT_MAX, 1, "out of range");
  luaL_argcheck(L, hash >= 0 && hash <= INT_MAX, 2, "out of range");
  lua_createtable(L, static_cast<int>(array), static_cast<int>(hash));
  return 1;
}
