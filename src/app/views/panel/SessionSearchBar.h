#pragma once
// The session list's search bar: the magnifier, the field bound to the model's search text,
// and either the match count with a clear button or the "Ctrl+F" hint. Its border and the
// magnifier turn violet while the field has focus; a click anywhere on the bar focuses the
// field. The model outlives the bar; owned by the list; main thread only.

#include <QWidget>

class QLabel;
class QLineEdit;
class QAbstractButton;

namespace korvane {

class PanelModel;

class SessionSearchBar final : public QWidget {
  public:
    SessionSearchBar(PanelModel& model, QWidget* parent = nullptr);

    // The model's search text and the number of matches.
    void refresh(int count);
    void focusField();
    bool editing() const;
    QLineEdit* field() const { return m_field; }

    QSize sizeHint() const override { return {300, 32}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PanelModel& m_model;
    QWidget* m_magnifier;
    QLineEdit* m_field;
    QLabel* m_count;
    QAbstractButton* m_clear;
    QLabel* m_hint;
};

}  // namespace korvane
