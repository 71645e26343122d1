#pragma once
// IntegralManager: the reward points of the pupil's actions. Each award is one row of
// tav_integalRecord in the per-user database (uploaded later by the companion); the single
// row of tav_integralInfo keeps the day state of the daily login point.
//
// Threads: any; the object keeps no state of its own besides its host and clock, and the rows
// are serialised by SQLite.
#include <cstdint>
#include <functional>
#include <string>

class HttpClientHost;

class IntegralManager {
  public:
    // Registers the object as the process's points manager. `host` gives the per-user database,
    // the time texts and the session's identity of each record; `now` is the clock (seconds
    // since 1970) that decides the day of the daily login point.
    IntegralManager(HttpClientHost& host, std::function<int64_t()> now);
    virtual ~IntegralManager();
    IntegralManager(const IntegralManager&) = delete;
    IntegralManager& operator=(const IntegralManager&) = delete;

    // The process's points manager (the one registered last); null before any. The system's
    // own code uses the manager of the runner it serves (TavRunner::Integrals), so that a second
    // runner never takes another one's points.
    static IntegralManager* Get();

    // The daily login step: the day state row is created or brought to today, and the login
    // point is recorded once per calendar day. False when the database is closed or a step
    // failed.
    bool OnLogin();
    // Records the points of an action (types 1 to 16) for an object and a score. True also
    // when the action is worth no points (nothing written); false for an unknown type or a
    // failed database step (points 0 then for an unknown type).
    bool AddIntegral(int32_t type, int32_t objId, double score, double& points);
    bool AddTaskIntegral(int32_t type, double& points);

    static double CalcIntegral(int32_t type, double score);
    // The action's display name (system code page); "" for 15, 16 and unknown types.
    static std::string GetActionName(int32_t type);
    // The record type stored in the `type` column; 0 for types without one.
    static int32_t GetRecordType(int32_t type);

  private:
    HttpClientHost& host_;
    std::function<int64_t()> now_;
};
