// Output through a pager on a terminal, as git does it.
#ifndef MAILVIEW_TOOL_PAGER_H
#define MAILVIEW_TOOL_PAGER_H

#include <sys/types.h>

namespace tool {

class Pager {
  public:
    Pager() = default;
    ~Pager();
    Pager(const Pager &) = delete;
    Pager &operator=(const Pager &) = delete;

    // When standard output is a terminal, runs $PAGER (default "less -FRX",
    // which ends at once when the text fits the screen; an empty $PAGER or
    // "cat" means none) through the shell and makes standard output the
    // pipe to it.  True when a pager runs.
    bool start();
    // Ends the output to the pager and waits until the user leaves it.
    void finish();

  private:
    pid_t pid_ = -1;
};

} // namespace tool

#endif
