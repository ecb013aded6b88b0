// Objects that own a message map.
//
//   CCmdTarget  the root of every message-map chain; finds a table's entry
//               for a message and routes WM_COMMAND to its handler
//
// CWnd (wnd.h) and the application (winapp.h) derive from it.
#pragma once

#include "framework/msgmap.h"
#include "framework/object.h"

class CCmdTarget : public CObject {
public:
    // Looks for a WM_COMMAND entry (code, id) in this object's map chain and
    // calls its handler; false when no entry matches.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of the chain that matches, or null.
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
};
