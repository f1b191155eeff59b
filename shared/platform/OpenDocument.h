#pragma once

#include <functional>

class QObject;
class QString;

// Opens a local file with the desktop's opener ("xdg-open", found on PATH)
// and does not wait for it. onFailure runs on the calling thread, and only
// while context lives, when there is no opener, it cannot be started, or it
// ends with a failure (no application for the file, or one that failed); it
// is given the cause, in words for the user without a final full stop.
void OpenDocument(const QString& path, QObject* context, const std::function<void(const QString& cause)>& onFailure);
// The same for a caller that does not tell the cause.
void OpenDocument(const QString& path, QObject* context, const std::function<void()>& onFailure);

// Opens a help file with the desktop's opener. When the file does not exist
// or the opener fails, one error box names the file and the cause, then says
// "Could not display help files."
void OpenHelpFile(const QString& path, QObject* context);
