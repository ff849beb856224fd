import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import Settings from '../views/Settings.vue'
import Shortcut from '../views/Shortcut.vue'
import Album from '../views/library/Album.vue'
import Artist from '../views/library/Artist.vue'
import Audio from '../views/library/Audio.vue'
import RecentlyAdded from '../views/library/RecentlyAdded.vue'
import TopPick from '../views/library/TopPick.vue'
import Trending from '../views/library/Trending.vue'
import Detail from '../views/library/Detail.vue'
import Search from '../views/library/Search.vue'
import Editor from '../views/library/Editor.vue'
import Favorite from '../views/playlist/Favorite.vue'
import AliyunDrive from '../views/drives/AliyunDrive.vue'
import AliyunDriveFolder from '../views/drives/AliyunDriveFolder.vue'
import BaiduDriveFolder from '../views/drives/BaiduDriveFolder.vue'
import WebdavAuth from '../views/drives/WebdavAuth.vue'
import WebdavDriveFolder from '../views/drives/WebdavDriveFolder.vue'

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'Index', component: Album },
  { path: '/settings', name: 'Settings', component: Settings },
  { path: '/settings/shortcut', name: 'Shortcut', component: Shortcut },
  { path: '/aliyunDriveFolder', name: 'AliyunDriveFolder', component: AliyunDriveFolder },
  { path: '/aliyunDrive', name: 'AliyunDrive', component: AliyunDrive },
  { path: '/baiduDriveFolder', name: 'BaiduDriveFolder', component: BaiduDriveFolder },
  { path: '/webdavDriveFolder', name: 'WebDAVDriveFolder', component: WebdavDriveFolder },
  { path: '/webDAVAuth', name: 'WebDAVAuth', component: WebdavAuth },
  { path: '/audio', name: 'Audio', component: Audio },
  { path: '/album', name: 'Album', component: Album },
  { path: '/album/detail', name: 'AlbumDetail', component: Detail },
  { path: '/artist', name: 'Artist', component: Artist },
  { path: '/artist/detail', name: 'ArtistDetail', component: Detail },
  { path: '/search', name: 'Search', component: Search },
  { path: '/editor', name: 'Editor', component: Editor },
  // The playlist route is spelled this way; links go by the route name.
  { path: '/favorote', name: 'Favorite', component: Favorite },
  { path: '/topPick', name: 'TopPick', component: TopPick },
  { path: '/trending', name: 'Trending', component: Trending },
  { path: '/recentlyAdded', name: 'RecentlyAdded', component: RecentlyAdded },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory(), routes })
}
