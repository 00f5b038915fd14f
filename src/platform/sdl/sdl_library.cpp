// SDL on first use. Debian's SDL2 brings in some fifty shared libraries (X11, Wayland, sound
// servers, D-Bus, codecs); binding them at process start made `velmora --version` several times
// slower than the console tool. Where VLM_SDL_ON_DEMAND is set, the program links no SDL: every
// SDL function it calls is an entry point of ours that jumps through its own slot. A slot starts
// at a binder that loads the library (once), looks the function up, stores it in the slot and
// jumps on with the caller's registers untouched, so later calls cost one indirect jump.
#include <vlm/platform/platform.hpp>
#include <vlm/platform/sdl_library.hpp>

#if VLM_SDL_ON_DEMAND
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

#include "sdl_entry_points.hpp"
#endif

namespace vlm::platform {

#if !VLM_SDL_ON_DEMAND

bool sdl_loaded_on_demand() {
    return false;
}

void load_sdl_library() {}

#else

namespace {

#define VLM_SDL_ENTRY_NAME(name) #name,
constexpr const char* entry_point_names[] = {VLM_SDL_ENTRY_POINTS(VLM_SDL_ENTRY_NAME)};
#undef VLM_SDL_ENTRY_NAME

struct Library {
    void* handle = nullptr;
    std::string failure; ///< "cannot load ...", when `handle` is null
};

const Library& library() {
    static const Library loaded = [] {
        Library result;
        // Bound at once: a library that lacks what it needs fails here, not in the middle of a frame.
        result.handle = dlopen(sdl_library_name, RTLD_NOW | RTLD_LOCAL);
        const auto refuse = [&](const char* reason, std::string_view fallback) {
            result.failure =
                fmt::format("cannot load the SDL library {}: {}", sdl_library_name, reason ? reason : fallback);
        };
        if (!result.handle) {
            refuse(dlerror(), "the system's loader gives no reason");
            return result;
        }
        // Every function is looked up once here, so that a library without one of them fails the
        // platform's start instead of ending the program at the first call of that function.
        for (const char* name : entry_point_names) {
            if (dlsym(result.handle, name)) continue;
            refuse(dlerror(), fmt::format("it has no {}", name));
            dlclose(result.handle);
            result.handle = nullptr;
            return result;
        }
        VLM_LOG("platform", debug, "loaded {}", sdl_library_name);
        return result;
    }();
    return loaded;
}

} // namespace

bool sdl_loaded_on_demand() {
    return true;
}

void load_sdl_library() {
    const Library& loaded = library();
    if (loaded.handle) return;
    VLM_LOG("platform", error, "{}", loaded.failure);
    throw PlatformError(loaded.failure, "dlopen", loaded.failure);
}

#endif

} // namespace vlm::platform

#if VLM_SDL_ON_DEMAND

/// What the assembler part below lays down per function: the slot the entry point jumps through
/// and the function's name.
struct VlmSdlSlot {
    void* target;
    const char* name;
};

/// Called by the binder with the caller's arguments saved: the function the slot stands for. It
/// cannot throw through the binder's frame, so a failure here (a call that no `load_sdl_library`
/// came before, with a library that cannot be loaded) ends the program with the reason.
extern "C" [[gnu::visibility("hidden"), gnu::used]] void* vlm_sdl_resolve(VlmSdlSlot* slot) noexcept {
    const auto& loaded = vlm::platform::library();
    std::string failure = loaded.failure;
    void* target = nullptr;
    if (loaded.handle) {
        target = dlsym(loaded.handle, slot->name);
        if (!target) {
            const char* reason = dlerror();
            failure = fmt::format("{} has no {}: {}", vlm::platform::sdl_library_name, slot->name,
                                  reason ? reason : "not found");
        }
    }
    if (!target) {
        std::fprintf(stderr, "%s: cannot call %s: %s\n", program_invocation_short_name, slot->name, failure.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    __atomic_store_n(&slot->target, target, __ATOMIC_RELEASE);
    return target;
}

// The System V x86-64 calling convention passes arguments in rdi, rsi, rdx, rcx, r8, r9 and
// xmm0-7, and the count of vector registers of a variadic call (SDL_Log, SDL_SetError) in al; r11
// is free at a call. The binder keeps all of them across the lookup and keeps the stack aligned.
#define VLM_SDL_ENTRY_TEXT(name) "vlm_sdl_entry " #name "\n"
// clang-format off
asm(R"(
    .macro vlm_sdl_entry name
    .pushsection .text
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    jmp *vlm_sdl_slot_\name(%rip)
vlm_sdl_bind_\name:
    leaq vlm_sdl_slot_\name(%rip), %r11
    jmp vlm_sdl_bind
    .size \name, .-\name
    .popsection
    .pushsection .data
    .p2align 4
vlm_sdl_slot_\name:
    .quad vlm_sdl_bind_\name
    .quad vlm_sdl_name_\name
    .popsection
    .pushsection .rodata
vlm_sdl_name_\name:
    .asciz "\name"
    .popsection
    .endm

    .pushsection .text
    .p2align 4
    .type vlm_sdl_bind, @function
vlm_sdl_bind:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqa %xmm0, 0(%rsp)
    movdqa %xmm1, 16(%rsp)
    movdqa %xmm2, 32(%rsp)
    movdqa %xmm3, 48(%rsp)
    movdqa %xmm4, 64(%rsp)
    movdqa %xmm5, 80(%rsp)
    movdqa %xmm6, 96(%rsp)
    movdqa %xmm7, 112(%rsp)
    movq %r11, %rdi
    call vlm_sdl_resolve@PLT
    movq %rax, %r11
    movdqa 0(%rsp), %xmm0
    movdqa 16(%rsp), %xmm1
    movdqa 32(%rsp), %xmm2
    movdqa 48(%rsp), %xmm3
    movdqa 64(%rsp), %xmm4
    movdqa 80(%rsp), %xmm5
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size vlm_sdl_bind, .-vlm_sdl_bind
    .popsection
)"
VLM_SDL_ENTRY_POINTS(VLM_SDL_ENTRY_TEXT)
"    .purgem vlm_sdl_entry\n");
// clang-format on

#endif
