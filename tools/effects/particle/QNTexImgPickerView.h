#pragma once
// The texture panel of the Particle tool: a bar (photo button, "Texture",
// close button) over a horizontal strip of the shipped particle textures. A
// chosen thumbnail, or a photo the tool hands over, becomes the texture of
// the emitter the tool gave the panel; without an emitter a choice changes
// nothing. A texture file that cannot be read shows nothing and hands no
// image on. Main thread.
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/library/QNBaseView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ParticleEmitter;
class UIButton;
class UIImage;
class UILabel;

class QNTexImgPickerView : public QNBaseView,
                           public UICollectionViewDataSource,
                           public UICollectionViewDelegateFlowLayout {
public:
    // Build with create: the strip holds the panel as its data source.
    static std::shared_ptr<QNTexImgPickerView> create(CGRect frame);
    explicit QNTexImgPickerView(CGRect frame);

    void updateTexImage(const std::shared_ptr<const UIImage>& image);
    void updateTexImageFromPhoto(const std::shared_ptr<const UIImage>& image);
    void updateParticleEmitter(std::shared_ptr<ParticleEmitter> emitter) { particleEmitter_ = std::move(emitter); }
    void openPhoto();
    void closeView();

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;

    // Thumbnails across a strip of that width, and their side.
    static int itemCount(double width);
    static double itemSide(double width, double spacing);

    std::function<void()> openPhotoBlock;
    const std::vector<std::string>& allParticleTexImgs() const { return allParticleTexImgs_; }
    const std::shared_ptr<ParticleEmitter>& particleEmitter() const { return particleEmitter_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }
    const std::shared_ptr<UIButton>& photoButton() const { return photoButton_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }

private:
    void initView();
    void initTopbar();
    void initCollectionView();

    double rowHeight_ = 50;
    double margin_ = 5;
    std::vector<std::string> allParticleTexImgs_;
    std::shared_ptr<ParticleEmitter> particleEmitter_;
    std::shared_ptr<UIView> topBar_;
    std::shared_ptr<UIButton> photoButton_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UICollectionView> myCollectionView_;
};

// A thumbnail of the strip: the image fitted into 0.8 of the cell, centred;
// selected, a one-point orange border.
class QNTexImgCell : public UICollectionViewCell {
public:
    explicit QNTexImgCell(CGRect frame);
    void addImage(const std::shared_ptr<const UIImage>& image);
    void setSelected(bool selected) override;
    const std::shared_ptr<class UIImageView>& imageView() const { return imageView_; }

private:
    std::shared_ptr<class UIImageView> imageView_;
};
