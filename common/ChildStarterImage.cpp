// kova-child-start's executable, included whole (ChildProcess starts it from memory, so that the
// host needs no helper file of its own installed anywhere).
#ifndef KOVA_CHILD_STARTER_PATH
#error "KOVA_CHILD_STARTER_PATH names the built kova-child-start"
#endif

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        ".globl kova_child_starter_image\n"
        ".hidden kova_child_starter_image\n"
        "kova_child_starter_image:\n"
        ".incbin \"" KOVA_CHILD_STARTER_PATH "\"\n"
        ".globl kova_child_starter_image_end\n"
        ".hidden kova_child_starter_image_end\n"
        "kova_child_starter_image_end:\n"
        ".popsection\n");
