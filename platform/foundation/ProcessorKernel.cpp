/*
 * Answers at run time which kernels the processor can execute, and keeps the widest in a
 * function-local static, initialised once even when several threads call at the same time.
 */
#include "platform/foundation/ProcessorKernel.h"

bool processorSupports(ProcessorKernel kernel) {
    switch (kernel) {
    case ProcessorKernel::Baseline:
        return true;
    case ProcessorKernel::Avx2:
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

ProcessorKernel widestProcessorKernel() {
    static const ProcessorKernel widest =
        processorSupports(ProcessorKernel::Avx2) ? ProcessorKernel::Avx2 : ProcessorKernel::Baseline;
    return widest;
}
