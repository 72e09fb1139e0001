// The calling thread's message queue as the other window files use it:
// posting without checks, queuing translated input, dropping a dead window's
// messages and the retrieval that PeekMessageA and GetMessageA share.
#pragma once

#include <windows.h>

#include "platform/user/internal/thread_state.h"

namespace platform::user {

void postToQueue(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Input joins the queue behind earlier input; a mouse move replaces a mouse
// move still waiting for the same window, as the platform coalesces them.
void queueInput(const InputMessage& input);
void dropMessagesFor(HWND hWnd);
// The next message that passes the filters, in the platform's order:
// posted, quit, input, paint. False when there is none.
bool retrieveMessage(MSG& msg, HWND filter, UINT first, UINT last, bool remove);

DWORD messageClock();
POINT cursorOnScreen();

}  // namespace platform::user
