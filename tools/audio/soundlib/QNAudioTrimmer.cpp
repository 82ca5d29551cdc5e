/*
 * Previews the chosen section with one player and one repeating timer, which start together in
 * playAudioFile and end together in stopPlay. Whether a player exists is the state that matters:
 * none means the next tap starts at the section's start, a paused one means it resumes. The
 * section's bounds are read from the picker when needed and not stored here.
 */
#include "tools/audio/soundlib/QNAudioTrimmer.h"

#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "tools/audio/soundlib/QNAudioSectionPicker.h"

std::shared_ptr<QNAudioTrimmer> QNAudioTrimmer::create(CGRect frame, std::string audioURL) {
    std::shared_ptr<QNAudioTrimmer> trimmer(new QNAudioTrimmer(frame, std::move(audioURL)));
    trimmer->initView();
    return trimmer;
}

QNAudioTrimmer::QNAudioTrimmer(CGRect frame, std::string audioURL) : UIView(frame), audioURL_(std::move(audioURL)) {}

QNAudioTrimmer::~QNAudioTrimmer() {
    if (timer_) timer_->invalidate();
    if (kkPlayer_) kkPlayer_->stop();
}

void QNAudioTrimmer::initView() {
    const double w = bounds().size.width, h = bounds().size.height;
    playBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    // With a width of 320 the button spans x 275 to 315 and the picker x 5 to 270, which leaves 5
    // points between them.
    playBtn_->setFrame(CGRectMake(w - 40 - 5, 5, 40, 40));
    setPlayImage("btn_play");
    std::weak_ptr<UIView> weak = weak_from_this();
    playBtn_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::static_pointer_cast<QNAudioTrimmer>(weak.lock())) self->playItem();
        },
        UIControlEventTouchUpInside);
    addSubview(playBtn_);
    audioSectionPicker_ = std::make_shared<QNAudioSectionPicker>(CGRectMake(5, 0, w - 40 - 15, h), audioURL_);
    addSubview(audioSectionPicker_);
    audioSectionPicker_->show();
    // The strip's frame can be read only after show() has built it.
    const auto strip = audioSectionPicker_->frameView()->frame();
    playBtn_->setCenter({playBtn_->center().x, strip.origin.y + strip.size.height / 2});
}

void QNAudioTrimmer::setPlayImage(const char* name) {
    playImageName_ = name;
    playBtn_->setImage(UIImage::imageNamed(name), UIControlStateNormal);
}

void QNAudioTrimmer::playItem() {
    if (kkPlayer_ && kkPlayer_->isPlaying()) {
        kkPlayer_->pause();
        setPlayImage("btn_play");
        return;
    }
    // Pausing keeps the player and its position, and the timer keeps ticking, so moving the
    // section's end before the paused position drops the player and the next tap starts afresh.
    if (kkPlayer_) {
        kkPlayer_->play();
    } else {
        playAudioFile(audioURL_);
        if (!kkPlayer_) return;  // nothing that plays: the button stays as it is
    }
    setPlayImage("btn_pause");
    if (startPlayBlock_) startPlayBlock_(*this);
}

void QNAudioTrimmer::playAudioFile(const std::string& url) {
    // Clearing the previous preview first keeps a second player or timer from running beside the
    // new one. The button image and startPlayBlock_ are left to playItem.
    stopPlay();
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    kkPlayer_ = AVAudioPlayer::initWithContentsOfURL(url, nullptr);
    if (!kkPlayer_) return;
    kkPlayer_->delegate = std::static_pointer_cast<QNAudioTrimmer>(shared_from_this());
    kkPlayer_->setCurrentTime(audioSectionPicker_->sectionStartTime());
    kkPlayer_->play();
    std::weak_ptr<UIView> weak = weak_from_this();
    timer_ = NSTimer::scheduledTimerWithTimeInterval(0.04, true, [weak](NSTimer&) {
        if (auto self = std::static_pointer_cast<QNAudioTrimmer>(weak.lock())) self->periodicTimeObserver();
    });
}

void QNAudioTrimmer::periodicTimeObserver() {
    // The stop can come about one tick late: with the end at 5.00 s, a tick at 4.99 lets playback
    // go on and the next, near 5.03, stops it.
    if (kkPlayer_ && kkPlayer_->currentTime() >= audioSectionPicker_->sectionEndTime()) stopPlay();
}

// Covers a section that reaches the end of the file, where the player may finish before a tick
// sees the end time.
void QNAudioTrimmer::audioPlayerDidFinishPlaying(AVAudioPlayer&, bool) { stopPlay(); }

void QNAudioTrimmer::stopPlay() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (kkPlayer_) kkPlayer_->stop();
    kkPlayer_.reset();
    if (playBtn_) setPlayImage("btn_play");
}
