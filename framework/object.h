// Objects that can be created by class name.
//
//   CObject        the common base of the framework's classes that are
//                  created by name or owned through a base pointer
//   CRuntimeClass  a class's name and its creation routine
//
// A class that is created by name declares DECLARE_DYNCREATE(Class) and
// defines IMPLEMENT_DYNCREATE(Class); RUNTIME_CLASS(Class) then names it
// (the visual managers are chosen this way).
#pragma once

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
public:
    virtual ~CObject() = default;
};

#define RUNTIME_CLASS(theClass) (&theClass::classInfo)
#define DECLARE_DYNCREATE(theClass)          \
public:                                      \
    static const CRuntimeClass classInfo;    \
    static CObject* CreateObject();
#define IMPLEMENT_DYNCREATE(theClass)                                  \
    CObject* theClass::CreateObject() { return new theClass; }         \
    const CRuntimeClass theClass::classInfo = {#theClass, &theClass::CreateObject};
