#pragma once
// Finding a view's widget by object name in widget tests and korvane-shot. Header-only; main
// thread only.

#include <QObject>
#include <QString>

namespace korvane::testing {

// The child of that object name and type, or none (also under no parent). The views' own
// widget classes carry no meta-object, so the type is checked with dynamic_cast.
template <class T>
T* named(const QObject* parent, const QString& name) {
    if (!parent) return nullptr;
    for (QObject* each : parent->findChildren<QObject*>(name))
        if (auto* typed = dynamic_cast<T*>(each)) return typed;
    return nullptr;
}

}  // namespace korvane::testing
