#pragma once

#include <functional>

class QFileDialog;
class QString;
class QWidget;

// Runs a modal file dialog made as QFileDialog(owner, caption, directory,
// filter) and finished by setUp. The dialog lives on the heap, so that an
// owner freed while it is open (a connection ending inside its loop) takes it
// along. Returns the first chosen file; empty when the dialog was cancelled or
// when the dialog or its owner went away, in which case the caller must not
// touch the owner.
QString RunFileDialog(QWidget* owner, const QString& caption, const QString& directory, const QString& filter,
                      const std::function<void(QFileDialog&)>& setUp);
