#pragma once
// An open menu is never rebuilt under the pointer: the item being hovered would vanish and Return
// would pick nothing. A change that arrives while the menu is open is applied once it has closed.

#include <functional>

class QMenu;

namespace MenuRefill {

// Runs `refill` now when `menu` is closed; otherwise once it has closed, after the chosen item has
// run. Of several refills asked for while it is open, only the last runs.
void whenClosed(QMenu& menu, std::function<void()> refill);

}  // namespace MenuRefill
