import { defineStore } from 'pinia'
import type { ReplicatorStatus } from '../services/sync'

export const useSyncStore = defineStore('syncStore', {
  state: () => ({
    syncStatus: false,
    scrapeStatus: { scanCnt: 0, todoCnt: 0, completedCnt: 0, taskGroupCnt: 0 },
    /** The library replicator's last reported status; null before it first reports. */
    replication: null as ReplicatorStatus | null,
  }),
  getters: {
    scanning: (s) => s.syncStatus || s.scrapeStatus.taskGroupCnt !== 0,
  },
  actions: {
    replicationChanged(status: ReplicatorStatus) {
      this.replication = { ...status }
    },
    taskCntIncrement() {
      this.scrapeStatus.todoCnt++
      this.scrapeStatus.scanCnt++
    },
    taskCntDecrement() {
      this.scrapeStatus.todoCnt--
      this.scrapeStatus.completedCnt++
    },
    taskGroupCntIncrement() {
      this.syncStatus = true
      this.scrapeStatus.taskGroupCnt++
    },
    taskGroupCntDecrement() {
      this.scrapeStatus.taskGroupCnt--
      if (this.scrapeStatus.taskGroupCnt === 0) {
        this.syncStatus = false
        this.scrapeStatus.scanCnt = 0
        this.scrapeStatus.completedCnt = 0
      }
    },
  },
})
