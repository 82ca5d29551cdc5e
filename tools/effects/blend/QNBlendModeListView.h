#pragma once
// The row of blend modes: one 80-point button a mode of the catalogue, titled
// with the mode's localised name, the chosen one with an orange border (the
// first at start). A tap marks its button and hands the mode to
// didSelectedBlendModeBlock. An unreadable catalogue gives an empty row.
// Main thread.
#include "shell/library/QNBaseView.h"
#include "tools/effects/blend/QNBlendMode.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UIButton;
class UIScrollView;

class QNBlendModeListView : public QNBaseView {
public:
    // Reads the bundle's catalogue; create builds the row from the frame.
    explicit QNBlendModeListView(CGRect frame);
    static std::shared_ptr<QNBlendModeListView> create(CGRect frame);

    void didSelected(UIButton& button);
    // The record as a mode; nothing for a record that is not an object.
    static std::optional<QNBlendMode> getBlendModeFromDict(const nlohmann::json& record);

    std::function<void(const QNBlendMode&)> didSelectedBlendModeBlock;

    const nlohmann::json& catalogue() const { return catalogue_; }
    const std::shared_ptr<UIScrollView>& fontBar() const { return fontBar_; }
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    double itemBtnW() const { return itemBtnW_; }
    double margin() const { return margin_; }
    double spacing() const { return spacing_; }

private:
    void initView();

    nlohmann::json catalogue_ = nlohmann::json::array();
    std::shared_ptr<UIScrollView> fontBar_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    double itemBtnW_ = 80, margin_ = 5, spacing_ = 5;
};
