/* Force-included into every file of the Lua library: the replacement macros that make a state
   independent of the process (hash seed, power, decimal point) and the declarations of our
   additions that the patched Lua files call. */
#ifndef VLM_LUA_CONFIG_H
#define VLM_LUA_CONFIG_H

#include <stddef.h>

struct lua_State;
struct TString;

/* Every state hashes strings with the same seed, so string-key order repeats everywhere. */
#define luai_makeseed(L) (static_cast<void>(L), 0x0E5E5E5Eu)
/* "^" on floats accepts integer exponents only; the result is then exact on every machine. */
#define luai_numpow(L, a, b) lua_pow_integer(L, a, b)
/* Numbers read and print with '.', whatever the process locale. */
#define lua_getlocaledecpoint() '.'

double lua_pow_integer(struct lua_State* L, double base, double exponent);
int lua_number_to_string(char* buffer, size_t size, double value);
long long lua_creation_number(struct lua_State* L, int idx);
void lua_step_hook_call(struct lua_State* L, unsigned long long amount);
void lua_compare_hook_call(unsigned long long amount, const struct TString* other);
/* A walk along a table's chain of colliding keys of at least this many steps is told of. */
#define LUA_VLM_CHAIN_FREE 16
void lua_chain_hook_call(unsigned long long steps);

/* What the cost hook is told of: a raised error or a yield, both thrown through the C frames
   of the levels of C calls they leave; an error caught by pcall or xpcall; a resume; and an
   error about to be raised inside the pattern matcher, with the depth of its recursion; and an
   object that the collector frees. */
#define LUA_VLM_RAISE 0
#define LUA_VLM_YIELD 1
#define LUA_VLM_CATCH 2
#define LUA_VLM_RESUME 3
#define LUA_VLM_MATCH_UNWIND 4
#define LUA_VLM_FREE 5
void lua_cost_hook_call(struct lua_State* L, int event, unsigned levels);

#endif
