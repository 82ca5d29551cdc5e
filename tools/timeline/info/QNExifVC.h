#pragma once
// The Info tool: shows the source's facts and metadata, lets the user edit or
// clear the descriptive rows and the output's file name, copies everything as
// text, and exports a re-encoded copy carrying the edited metadata.
//
// - Reading: six fact rows, fourteen editable rows (QNExifInfo names them);
//   the creation date shows in local time, the location parsed. The rows
//   are laid out alike: the titles of a column share one size, as do the
//   facts' values, each on one line.
// - Editing: one text row at a time through the text panel (texts cut to
//   1024 characters; the file name cleaned of characters file systems
//   refuse, the source's extension put back), the creation date through the
//   date wheels; each row's trash and the trash button clear rows.
// - Export: the source upright at its display size through
//   QNRWVideoExporter, whose metadata is exactly the seventeen row items
//   merged over the source's own. An untouched creation date writes the
//   source's own text, a picked one ISO 8601 (UTC); a row whose source item
//   has no text (a picture) is left to the source's item unless cleared.
// - Again rebinds the screen to the result and reads it afresh.
// A source without a picture is refused when the screen appears. Main thread.
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/info/QNExifInfo.h"
#include "tools/timeline/info/QNFullTimeView.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AVMutableComposition;
class AVMutableVideoComposition;
class QNEditableItemView;
class QNTextEditView;
class UIButton;
class UILabel;
class UIScrollView;

class QNExifVC : public QNActionBaseVC, public QNFinishPickFullTimeDelegate {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void setupConfig();
    void configInfoDict();
    void beginEditText(QNEditableItemView& row);
    void changeText(QNTextEditView& panel);
    void openTimePicker();
    void didFinishPickView(const NSDate& date) override;
    void clearText(QNEditableItemView& row);
    void clearAllTexts();
    void copyText();
    std::vector<AVMetadataItemPtr> buildMetadata() const;
    void buildComposition();
    // Done: exports the copy with the edited metadata.
    void exportVideo();

    // --- Data model ---------------------------------------------------------
    const QNExifInfo::InfoDict& allInfoDict() const { return allInfoDict_; }
    const std::string& currFileExtension() const { return currFileExtension_; }
    // The editable rows by key, and the fact rows' value labels by key.
    std::shared_ptr<QNEditableItemView> rowView(const std::string& key) const;
    std::shared_ptr<UILabel> factLabel(const std::string& key) const;
    const std::shared_ptr<QNTextEditView>& textEditView() const { return textEditView_; }
    const std::shared_ptr<QNFullTimeView>& fullTimeView() const { return fullTimeView_; }
    const std::shared_ptr<UIButton>& copyBtn() const { return copyBtn_; }
    const std::shared_ptr<UIButton>& trashBtn() const { return trashBtn_; }
    const std::shared_ptr<UIScrollView>& editableInfoView() const { return editableInfoView_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void initView();
    void initWorkAreaView();
    void initPlayerView();
    void initFixedInfoView();
    void initEditableInfoView();
    void initSubToolViews();
    void showOnly(const std::shared_ptr<UIView>& shown);
    void setRow(const std::string& key, const std::string& value);

    double rowHeight_ = 45;
    double workAreaViewHeight_ = 45;
    QNExifInfo::InfoDict allInfoDict_;
    std::string currFileExtension_;
    // What the three creation-date items get: the source's own text until a
    // date is picked (ISO 8601 then), empty once cleared.
    std::string creationDateToWrite_;
    // Rows whose source item carries no text: the source's item is kept.
    std::set<std::string> keptFromSource_;
    std::weak_ptr<QNEditableItemView> currEditableItemView_;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<UIScrollView> btnToolbar_;
    std::shared_ptr<UIButton> copyBtn_;
    std::shared_ptr<UIButton> trashBtn_;
    std::shared_ptr<UIView> fixedInfoView_;
    std::map<std::string, std::shared_ptr<UILabel>> factLabels_;
    std::shared_ptr<UIScrollView> editableInfoView_;
    std::map<std::string, std::shared_ptr<QNEditableItemView>> rows_;
    std::shared_ptr<QNTextEditView> textEditView_;
    std::shared_ptr<QNFullTimeView> fullTimeView_;
    std::vector<std::shared_ptr<UIView>> allSubToolViews_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
};
