#pragma once

#include <functional>
#include <optional>
#include <string>

#include "MessageService.h"

class QDialog;
class QFileDialog;
class QObject;
class QString;
class QWidget;

// Runs dialog, made on the heap, modally and frees it afterwards. Made on the
// stack, a dialog whose parent window is freed inside its loop (a connection
// ending there frees the connection's windows) would be freed twice. read runs
// with the dialog's result while the dialog still exists. False, and read does
// not run, when the dialog went away meanwhile: its parent went too, and the
// caller must not touch it.
bool RunModal(QDialog* dialog, const std::function<void(int result)>& read);

// Runs a modal file dialog made as QFileDialog(owner, caption, directory,
// filter) and finished by setUp. Returns the first chosen file; empty when the
// dialog was cancelled or went away with its owner, in which case the caller
// must not touch the owner.
QString RunFileDialog(QWidget* owner, const QString& caption, const QString& directory, const QString& filter,
                      const std::function<void(QFileDialog&)>& setUp);

// MessageService::Show for a box opened by window. Empty when window went away
// while the box was open (a connection ending frees its windows), in which
// case the caller must not touch window.
std::optional<MsgAnswer> ShowFromWindow(QObject* window, const std::string& text, const std::string& caption,
                                        MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);
