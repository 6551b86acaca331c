#pragma once
// A PanelWindow on Qt: a frameless top-level that hosts one content widget, for the panel or
// the island. It stays above other windows, on every desktop and out of the taskbar and the
// pager; these properties are set on the X window before each map, as the window manager
// drops them when a window is withdrawn. It shows without activating the app; only
// `WindowFocus::take` gives it the keyboard focus (and so does a press on the panel, as a
// click into its text field must), and the island never takes it. Its shape
// is rounded (the panel on every corner, the island at the bottom): with a compositor the
// corners are transparent, without one a mask cuts them.
//
// Ownership: owns its top-level and the content widget given to it. Thread: main thread,
// after the QApplication exists. Not copyable.

#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/PanelWindow.h"

namespace korvane {

enum class WindowRole { panel, island };

// Whether the window's corners can be transparent (a compositor runs) or must be cut.
enum class WindowShape { translucent, masked };

class QtPanelWindow final : public PanelWindow {
  public:
    static constexpr int kPanelRadius = 22;
    static constexpr int kIslandRadius = 10;

    // `content` (may be null) becomes the window's only child and is owned by it.
    QtPanelWindow(WindowRole role, QWidget* content);
    ~QtPanelWindow() override;
    QtPanelWindow(const QtPanelWindow&) = delete;
    QtPanelWindow& operator=(const QtPanelWindow&) = delete;

    bool visible() const override;
    ScreenRect frame() const override;
    void setFrame(const ScreenRect& frame) override;
    void show(WindowFocus focus) override;
    void hide() override;

    // Replaces the hosted widget (the island's view is rebuilt for each placement); the old
    // one is hidden at once and deleted when the event loop next runs, so a view may replace
    // itself from its own handler. Null takes the content down: every old view is deleted at
    // once, so the shell can do it while what the views observe still exists.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // The top-level itself, for the event monitors and tests.
    QWidget* widget() const;
    WindowRole role() const { return m_role; }
    WindowShape shape() const { return m_shape; }
    // Whether the window manager may give the window the keyboard focus now.
    bool acceptsFocus() const;

    // The area a window of `role` and `size` keeps when its corners are cut.
    static QRegion maskFor(WindowRole role, QSize size);

  private:
    class Host;

    void applyShape();
    void focusPanel();
    void pressed();

    WindowRole m_role;
    WindowShape m_shape = WindowShape::masked;
    std::unique_ptr<Host> m_window;
    QPointer<QWidget> m_content;
    std::vector<QPointer<QWidget>> m_retired;  // replaced, awaiting their deferred deletion
    bool m_watching = false;
};

}  // namespace korvane
