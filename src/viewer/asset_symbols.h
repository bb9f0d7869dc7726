/* Assembler macros for the embedded assets (included by the generated
 * viewer_assets.S only). Each asset becomes the read-only bytes between the
 * symbols olb_asset_<name> and olb_asset_<name>_end, followed by one NUL. */
#pragma once
// clang-format off

#if defined(__APPLE__)
#define OLB_SYM(name) _olb_asset_##name
#define OLB_RODATA .const
#define OLB_ASSETS_END
#elif defined(_WIN32)
#define OLB_SYM(name) olb_asset_##name
#define OLB_RODATA .section .rdata,"dr"
#define OLB_ASSETS_END
#else
#define OLB_SYM(name) olb_asset_##name
#define OLB_RODATA .section .rodata
#define OLB_ASSETS_END .section .note.GNU-stack,"",@progbits
#endif

#define OLB_ASSET(name, file) \
    OLB_RODATA; \
    .global OLB_SYM(name); \
    .global OLB_SYM(name##_end); \
    .balign 16; \
    OLB_SYM(name): .incbin file; \
    OLB_SYM(name##_end): .byte 0;

// clang-format on
