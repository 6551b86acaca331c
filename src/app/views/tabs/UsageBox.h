#pragma once
// A rounded panel behind a group of rows (a period row's details, the provider rows): black
// at 20 % with a corner radius of 8 and a padding of 9 around a vertical stack. Owned by its
// parent; main thread only.

#include <QVBoxLayout>
#include <QWidget>

namespace korvane {

class UsageBox final : public QWidget {
  public:
    UsageBox(int spacing, QWidget* parent = nullptr);
    QVBoxLayout* stack() const { return m_stack; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* m_stack;
};

}  // namespace korvane
