#pragma once
// Asked for the runtime location without XDG_RUNTIME_DIR (QGuiApplication asks as it starts, looking
// for a Wayland socket), Qt makes a folder "runtime-<user>" in the temporary folder and leaves it
// there for good. Taken before Qt starts, this removes it again once it is no longer wanted, when it
// was made meanwhile and is empty.

#include <QString>

namespace platform {

class QtRuntimeFolder {
public:
    QtRuntimeFolder();
    // Removes the folder when this program's Qt made it and nothing is in it. Any number of times.
    void removeIfMadeForUs() const;

private:
    QString path_;  // empty: none is made (XDG_RUNTIME_DIR is set)
    bool existed_ = true;
};

}  // namespace platform
