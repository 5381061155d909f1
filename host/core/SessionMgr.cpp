/*
 * Holds the process's one SessionMgr, built on first use.
 */
#include "KovaCore/Session.h"

namespace KovaCore {

SessionMgr& SessionMgr::Instance()
{
    static SessionMgr instance;
    return instance;
}

} // namespace KovaCore
