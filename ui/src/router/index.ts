import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import { placeholderView } from '../views/placeholder'
import Settings from '../views/Settings.vue'
import Shortcut from '../views/Shortcut.vue'

const Album = placeholderView('Album')
const Folder = placeholderView('Folder')
const Detail = placeholderView('Detail')

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'Index', component: Album },
  { path: '/settings', name: 'Settings', component: Settings },
  { path: '/settings/shortcut', name: 'Shortcut', component: Shortcut },
  { path: '/aliyunDriveFolder', name: 'AliyunDriveFolder', component: Folder },
  { path: '/aliyunDrive', name: 'AliyunDrive', component: placeholderView('Drive') },
  { path: '/baiduDriveFolder', name: 'BaiduDriveFolder', component: Folder },
  { path: '/webdavDriveFolder', name: 'WebDAVDriveFolder', component: Folder },
  { path: '/webDAVAuth', name: 'WebDAVAuth', component: placeholderView('Auth') },
  { path: '/audio', name: 'Audio', component: placeholderView('Audio') },
  { path: '/album', name: 'Album', component: Album },
  { path: '/album/detail', name: 'AlbumDetail', component: Detail },
  { path: '/artist', name: 'Artist', component: placeholderView('Artist') },
  { path: '/artist/detail', name: 'ArtistDetail', component: Detail },
  { path: '/search', name: 'Search', component: placeholderView('Search') },
  { path: '/editor', name: 'Editor', component: placeholderView('Editor') },
  // The playlist route is spelled this way; links go by the route name.
  { path: '/favorote', name: 'Favorite', component: placeholderView('Favorite') },
  { path: '/topPick', name: 'TopPick', component: placeholderView('TopPick') },
  { path: '/trending', name: 'Trending', component: placeholderView('Trending') },
  { path: '/recentlyAdded', name: 'RecentlyAdded', component: placeholderView('RecentlyAdded') },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory(), routes })
}
