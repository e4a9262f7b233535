// Message routing: a command is matched against the entries of the
// object's class map, then against each base class's map in turn.
#include <afxwin.h>

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
        {0, 0, 0, 0, AfxSig_end, static_cast<AFX_PMSG>(nullptr)}};
    static const AFX_MSGMAP messageMap = {nullptr, &_messageEntries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry) {
            const bool matches = entry->nMessage == WM_COMMAND && entry->nCode == static_cast<UINT>(nCode) &&
                                 entry->nID <= nID && nID <= entry->nLastID;
            if (!matches) continue;
            (this->*entry->pfn)();
            return TRUE;
        }
    }
    return FALSE;
}
