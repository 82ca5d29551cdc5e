#pragma once
// The developer's twin of the transition preview (QNTransGLView): it plays
// the one effect of the bundle's plain list "mordelquist-test.txt" ({"glsl",
// "uniforms"}) between its two pictures, as they are (unflipped), stepping
// 1 / fps of progress every 3 / fps s: 31 frames a pass at 30 fps. Its
// vertex stage also hands the fragment stage "fromTexCoord" and
// "toTexCoord", running (0, 0) to (1, 1) over the quad. Without a readable
// list the effect does not link and the view stays blank. Main thread.
#include "tools/timeline/transitions/QNTransGLView.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class NSBundle;

extern const char* const kQNTestTransVertexShaderString;

class QNTestTransGLView : public QNTransGLView {
public:
    explicit QNTestTransGLView(CGRect frame);

    // The parsed list file of the bundle (the main one unless set), or none.
    std::optional<nlohmann::json> getTranstioninfo() const;
    std::shared_ptr<const NSBundle> bundle;
    // Takes shader and uniforms from the list, then starts the loop.
    void startPlay();
};
