#pragma once
// The footer row of a notice: the kind's symbol and headline in its tint, under the headline a
// detail line (source, project folder, a hint to check the agent) truncated in the middle, and
// a close button. The derived texts are free functions so the tray and tests share them. The
// row is built once and `setNotice` updates it in place (the close button keeps its hover).
// Owned by its parent widget; main thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "app/model/PanelNotice.h"
#include "app/views/common/Glyph.h"

class QLabel;

namespace korvane {

class ElidedLabel;
class ToolButton;

enum class HideProjects { no, yes };

// The headline, colour and symbol of a notice's kind.
struct NoticeLook {
    QString title;
    QColor tint;
    Glyph icon;
};
NoticeLook noticeLook(const PanelNotice::Kind& kind);

// The source, the project folder's name (left out with `yes`) and, for an unconfirmed or expired
// request, "Проверьте в агенте"; the non-empty ones joined with " · ".
QString noticeDetail(const PanelNotice& notice, HideProjects hideProjects);

// The last path component: a trailing "/" is ignored, "" gives "" and "/" gives "/".
std::string_view lastPathComponent(std::string_view path);

class NoticeRow final : public QWidget {
  public:
    NoticeRow(std::function<void()> close, QWidget* parent = nullptr);

    void setNotice(const PanelNotice& notice, HideProjects hideProjects);

  private:
    QLabel* m_icon;
    QWidget* m_texts;
    QLabel* m_title;
    ElidedLabel* m_detail;
    ToolButton* m_close;
};

}  // namespace korvane
