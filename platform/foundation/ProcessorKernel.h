#pragma once
// The instruction sets a routine's arithmetic may run on: the baseline every
// processor of the build runs, and AVX2 where the processor has it. The
// kernels of one routine give the same bytes; callers take the widest the
// processor has, tests name one to compare them, and a kernel the processor
// lacks is never run.
enum class ProcessorKernel { Baseline, Avx2 };

bool processorSupports(ProcessorKernel kernel);
// Found once.
ProcessorKernel widestProcessorKernel();
