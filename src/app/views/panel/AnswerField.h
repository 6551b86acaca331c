#pragma once
// The typed answer of a question: a rounded, wrapping text field with the placeholder
// "Свой ответ" that grows from one to three lines and scrolls beyond. Return inserts a line
// break (only the send button sends) and Tab moves the focus on instead of typing a tab.
// Owned by its parent widget; main thread only.

#include <QPlainTextEdit>

namespace korvane {

class AnswerField final : public QPlainTextEdit {
  public:
    explicit AnswerField(QWidget* parent = nullptr);

    // Replaces the text unless it already is `text`, so typing is never disturbed.
    void setAnswer(const QString& text);
    QString answer() const { return toPlainText(); }
    // Lines of the current text at the current width (wrapped lines counted).
    int lines() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void grow();
};

}  // namespace korvane
