#pragma once
// Registers the engine's custom compositors under their class names
// ("PPFilterVideoCompositor", "PPVideoTransitionCompositor") with
// AVVideoCompositingRegistry, where players and exports look them up by the
// name a video composition gives. Called at start-up (and by tests); calling
// it again changes nothing.
void PPRegisterVideoCompositorClasses();
