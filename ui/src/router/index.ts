import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import Album from '../views/library/Album.vue'
import Artist from '../views/library/Artist.vue'
import Audio from '../views/library/Audio.vue'
import RecentlyAdded from '../views/library/RecentlyAdded.vue'
import TopPick from '../views/library/TopPick.vue'
import Trending from '../views/library/Trending.vue'

// The library's lists come with the page's script; every other view (settings, drives,
// search, details, the editor, a playlist with its drag-sort) is a chunk of its own, loaded
// when first visited, so start-up parses only what the first views need.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'Index', component: Album },
  { path: '/settings', name: 'Settings', component: () => import('../views/Settings.vue') },
  {
    path: '/settings/shortcut',
    name: 'Shortcut',
    component: () => import('../views/Shortcut.vue'),
  },
  {
    path: '/aliyunDriveFolder',
    name: 'AliyunDriveFolder',
    component: () => import('../views/drives/AliyunDriveFolder.vue'),
  },
  {
    path: '/aliyunDrive',
    name: 'AliyunDrive',
    component: () => import('../views/drives/AliyunDrive.vue'),
  },
  {
    path: '/baiduDriveFolder',
    name: 'BaiduDriveFolder',
    component: () => import('../views/drives/BaiduDriveFolder.vue'),
  },
  {
    path: '/webdavDriveFolder',
    name: 'WebDAVDriveFolder',
    component: () => import('../views/drives/WebdavDriveFolder.vue'),
  },
  {
    path: '/webDAVAuth',
    name: 'WebDAVAuth',
    component: () => import('../views/drives/WebdavAuth.vue'),
  },
  { path: '/audio', name: 'Audio', component: Audio },
  { path: '/album', name: 'Album', component: Album },
  {
    path: '/album/detail',
    name: 'AlbumDetail',
    component: () => import('../views/library/Detail.vue'),
  },
  { path: '/artist', name: 'Artist', component: Artist },
  {
    path: '/artist/detail',
    name: 'ArtistDetail',
    component: () => import('../views/library/Detail.vue'),
  },
  { path: '/search', name: 'Search', component: () => import('../views/library/Search.vue') },
  { path: '/editor', name: 'Editor', component: () => import('../views/library/Editor.vue') },
  // The playlist route is spelled this way; links go by the route name.
  {
    path: '/favorote',
    name: 'Favorite',
    component: () => import('../views/playlist/Favorite.vue'),
  },
  { path: '/topPick', name: 'TopPick', component: TopPick },
  { path: '/trending', name: 'Trending', component: Trending },
  {
    path: '/recentlyAdded',
    name: 'RecentlyAdded',
    component: RecentlyAdded,
  },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory(), routes })
}
