/*
 * Maps Qt keys to virtual-key codes: letters and digits by their offset in a range, a few editing
 * and arrow keys by a table.
 */
#include "platform/ui/KeyCodes.h"

#include "platform/winapi/WinTypes.h"

#include <Qt>

WORD VirtualKeyFromQt(int key) {
    // Letter and digit codes equal their ASCII characters: Qt::Key_C gives 'A' + 2 = 0x43.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WORD>('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    // Both keys give one code, so handlers cannot tell them apart.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    default:
        return 0;
    }
}
