#pragma once
// The sessions tab: the search bar (or the screen-sharing banner), the archive header while
// the archive is shown, and one scrolling stack of group headings and session rows, with an
// overlay that explains an empty list (named apart from the model's SessionList).
//
// Rows are kept by id (a heading's title, a session's key) and updated in place, so the
// scroll position (the row at the top edge), hover and open menus survive every refresh. The
// list returns to its top when the search text, the filter or the archive view changes, and
// scrolls the highlighted row into view. A search request of the model (`focusSearch`) is
// taken once, as soon as the list is shown.
//
// Built once by its parent with the model and the view context, both outliving it; it observes
// the model itself. Main thread only.

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/PanelModel.h"

class QLabel;
class QScrollArea;
class QPushButton;

namespace korvane {

class SessionHeading;
class SessionRow;
class SessionSearchBar;
struct ViewContext;

class SessionListView final : public QWidget {
  public:
    SessionListView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    ~SessionListView() override;

    // The row ids in list order, as shown now.
    std::vector<std::string> rowIds() const;
    SessionRow* row(const std::string& key) const;
    SessionHeading* heading(SessionGroups::Group group) const;
    // The id of the row at the top edge of the scrolled area, if any.
    std::optional<std::string> topRow() const;
    bool editing() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Stack;
    class EmptyView;

    void changed(const PanelModel::Changes& changes);
    void refresh(const PanelModel::Changes& changes);
    void takeFocusRequest();
    void relayout();
    void rememberTop();
    void restoreTop();
    void scrollToTop();
    void reveal(const std::string& id);
    QWidget* entry(const std::string& id) const;

    PanelModel& m_model;
    ViewContext& m_context;
    PanelModel::ObserverId m_observer = 0;

    QWidget* m_banner;
    QWidget* m_searchBox;
    SessionSearchBar* m_search;
    QWidget* m_archiveHeader;
    QScrollArea* m_scroll;
    Stack* m_stack;
    EmptyView* m_empty;

    std::map<std::string, SessionRow*> m_rows;
    std::map<SessionGroups::Group, SessionHeading*> m_headings;
    std::vector<std::string> m_order;

    // The row at the top edge and how far it is scrolled past.
    std::optional<std::string> m_topSession;
    int m_topOffset = 0;
    bool m_restoring = false;

    // What the last refresh saw, to tell real changes from re-announcements.
    std::optional<std::string> m_highlighted;
    std::string m_searchText;
    std::optional<std::string> m_filter;
    bool m_showArchive = false;
};

}  // namespace korvane
